#pragma once
// The heavy headers most tests include, parsed once for all of them (the tests' compile
// time is mostly these). Only headers that no test configures with macros of its own.
#include <glad/gl.h>  // before anything that includes GLFW

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <spdlog/spdlog.h>
