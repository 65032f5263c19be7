#pragma once
#include <btBulletDynamicsCommon.h>

#include "engine/math.h"

// Between the engine's vectors and Bullet's; both keep quaternions as (x, y, z, w).
inline btVector3 toBt(const vec3& v) { return {v.x, v.y, v.z}; }
inline btQuaternion toBt(const quat& q) { return {q.x, q.y, q.z, q.w}; }
inline vec3 toVec3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline quat toQuat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
