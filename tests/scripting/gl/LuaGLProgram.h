#pragma once

namespace mica::test {

/// Defines the Lua functions glProgram(vertexSource, fragmentSource), a program of the two shaders
/// linked with the attribute a_pos at location 0, and glArrayBuffer(numbers), a buffer holding the
/// numbers as floats (the array buffer unbound again).
inline constexpr const char* kGLProgramHelpers = R"(
    function glProgram(vertexSource, fragmentSource)
        local function shader(kind, source)
            local s = gl._createShader(kind)
            gl._shaderSource(s, source)
            gl._compileShader(s)
            return s
        end
        local program = gl._createProgram()
        gl._attachShader(program, shader(0x8B31, vertexSource))
        gl._attachShader(program, shader(0x8B30, fragmentSource))
        gl._bindAttribLocation(program, 0, "a_pos")
        gl._linkProgram(program)
        return program
    end
    function glArrayBuffer(numbers)
        local GL_ARRAY_BUFFER = 0x8892
        local buffer = gl._createBuffer()
        gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
        gl.bufferData(GL_ARRAY_BUFFER, #numbers, numbers, 0x88E4)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
        return buffer
    end
)";

} // namespace mica::test
