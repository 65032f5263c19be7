/*
 * Each listed shader is bound in turn, given whichever common uniforms it declares, and handed to
 * the derived draw(). The constructor starts the model matrix as a pure translation to the
 * position. Rotations and translate() compose onto the current matrix, while setPosition()
 * rebuilds it from scratch.
 */
#include "engine/object3d.h"

#include "engine/camera.h"
#include "engine/matrix.h"
#include "engine/scene.h"
#include "engine/shader.h"

Object3D::Object3D(vec3 position, float radius, std::vector<std::shared_ptr<Shader>> shaders)
    : shaders(std::move(shaders)),
      position(position),
      modelMatrix(translateMatrix(diagonalMatrix(1.0f), position)),
      radius(radius) {}

void Object3D::render(Scene& scene) {
    for (const auto& shader : shaders) {
        shader->use();
        if (GLint location = shader->getUniformLocation("model"); location >= 0)
            shader->setUniform(location, modelMatrix);
        if (scene.camera) {
            // GL ignores location -1, so view and projection need no check.
            shader->setUniform(shader->getUniformLocation("view"), scene.camera->view);
            shader->setUniform(shader->getUniformLocation("projection"), scene.camera->projection);
            if (GLint location = shader->getUniformLocation("camera_position"); location >= 0)
                shader->setUniform(location, scene.camera->position);
        }
        if (GLint location = shader->getUniformLocation("screenGamma"); location >= 0)
            shader->setUniform(location, scene.shaderGamma);
        if (GLint location = shader->getUniformLocation("lights"); location >= 0) {
            shader->setUniform(location, static_cast<int>(scene.lights.size()));
            // The count tells the shader how many entries of the buffer bound here are valid.
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, Scene::kLightBinding, scene.lightBuffer);
        }
        draw(shader);
        // Unbinding after each shader leaves no program current for whatever is drawn next.
        glUseProgram(0);
    }
}

float Object3D::getRadius() { return radius; }

const vec3& Object3D::getPosition() { return position; }

// Multiplying on the right applies the rotation before the existing transform, that is, in object
// space.
void Object3D::rotateByQuaternion(quat q) { modelMatrix = multiplyMatrix(modelMatrix, quaternionMatrix(q)); }

void Object3D::rotate(float angleDegrees, vec3 axis) {
    // The matrix helper takes radians: 90 degrees becomes about 1.5708.
    modelMatrix = rotateMatrix(modelMatrix, angleDegrees * kDegToRad, axis);
}

void Object3D::translate(vec3 v) {
    modelMatrix = translateMatrix(modelMatrix, v);
    position = v;
}

void Object3D::setPosition(vec3 p) {
    position = p;
    modelMatrix = translateMatrix(diagonalMatrix(1.0f), p);
}

void Object3D::setModelMatrix(const mat4& m) { modelMatrix = m; }
