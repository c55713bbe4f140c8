/*
 * Makes and deletes GL objects by kind, so that one GLHandle template can own any of the seven:
 * generate() takes a name from the first function, and reset() hands it to the second.
 */
#include "renderer/GLHandle.h"

#include "renderer/GLStateCache.h"

namespace mica::detail {

GLuint createGLObject(GLObjectKind kind, GLenum shaderType)
{
    // The glGen calls write the name through this pointer, while glCreateProgram and
    // glCreateShader return it. Where GL yields no name the result stays 0, which GLHandle treats
    // as holding nothing.
    GLuint id = 0;
    switch (kind) {
    case GLObjectKind::Buffer: glCheck(glGenBuffers(1, &id)); break;
    case GLObjectKind::VertexArray: glCheck(glGenVertexArraysOES(1, &id)); break;
    case GLObjectKind::Texture: glCheck(glGenTextures(1, &id)); break;
    case GLObjectKind::Framebuffer: glCheck(glGenFramebuffers(1, &id)); break;
    case GLObjectKind::Renderbuffer: glCheck(glGenRenderbuffers(1, &id)); break;
    case GLObjectKind::Program: id = glCheck(glCreateProgram()); break;
    case GLObjectKind::Shader: id = glCheck(glCreateShader(shaderType)); break;
    }
    return id;
}

void deleteGLObject(GLObjectKind kind, GLuint id)
{
    switch (kind) {
    case GLObjectKind::Buffer: GL::deleteBuffer(id); break;
    case GLObjectKind::VertexArray:
        glCheck(glDeleteVertexArraysOES(1, &id));
        // GL unbinds a deleted VAO; the state cache must not think it still bound.
        GL::bindVAO(0);
        break;
    case GLObjectKind::Texture: GL::deleteTexture(id); break;
    case GLObjectKind::Framebuffer: glCheck(glDeleteFramebuffers(1, &id)); break;
    case GLObjectKind::Renderbuffer: glCheck(glDeleteRenderbuffers(1, &id)); break;
    case GLObjectKind::Program: GL::deleteProgram(id); break;
    case GLObjectKind::Shader: glCheck(glDeleteShader(id)); break;
    }
}

} // namespace mica::detail
