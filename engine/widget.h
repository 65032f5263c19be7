#pragma once
#include "engine/math.h"

// Anything the window draws over the scene, in the order it was added.
// Owned through shared pointers made for the concrete class.
class Widget {
public:
    virtual void draw(const mat4& projection, float screenGamma) = 0;
    virtual void resize(float width, float height) = 0;

protected:
    ~Widget() = default;
};
