#pragma once
#include <memory>
#include <vector>

#include <glad/gl.h>

#include "engine/math.h"
#include "engine/object3d_abstract.h"

class Shader;
class Scene;

// Base of the drawables that own GL geometry. render() sets the uniforms every
// shader shares ("model", "view", "projection", "camera_position", "screenGamma",
// "lights" with the light buffer at storage binding 0), once per shader of the
// list, then calls draw(). Owned through shared pointers of the concrete class.
class Object3D : public virtual Object3DAbstract {
public:
    Object3D(vec3 position, float radius, std::vector<std::shared_ptr<Shader>> shaders);

    void render(Scene& scene) override;
    float getRadius() override;
    const vec3& getPosition() override;

    // Issue the geometry; the shader is current and has the shared uniforms.
    virtual void draw(std::shared_ptr<Shader> shader) = 0;
    // q is a unit quaternion (x, y, z, w); applied in object space.
    virtual void rotateByQuaternion(quat q);
    virtual void rotate(float angleDegrees, vec3 axis);
    // Moves along the object's own axes; position becomes v itself.
    virtual void translate(vec3 v);
    // Drops any rotation or scale: the matrix becomes a pure translation.
    virtual void setPosition(vec3 p);
    virtual void setModelMatrix(const mat4& m);

    // Left 0 here; a derived class that creates them deletes them.
    GLuint vbo = 0;
    GLuint vao = 0;
    std::vector<std::shared_ptr<Shader>> shaders;
    // Centre of the culling sphere; may be written directly to move it with a model.
    vec3 position;
    mat4 modelMatrix;
    float radius;

protected:
    ~Object3D() = default;
};
