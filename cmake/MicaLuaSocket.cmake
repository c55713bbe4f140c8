# LuaSocket from Debian's lua-socket: the C openers of "socket.core" and "mime.core" are linked;
# its Lua modules are embedded as source text at configure time (generated, never committed), so
# scripts require them without touching the file system.

find_library(MICA_LUASOCKET_CORE NAMES lua5.1-socket REQUIRED)
find_library(MICA_LUASOCKET_MIME NAMES lua5.1-mime REQUIRED)
find_path(MICA_LUASOCKET_LUA_DIR socket.lua PATHS /usr/share/lua/5.1 REQUIRED NO_DEFAULT_PATH)

# mica_embed_luasocket(<target>): adds the generated source with the embedded modules to target.
function(mica_embed_luasocket target)
  set(modules ltn12 mime socket.ftp socket.headers socket.http socket.mbox socket.smtp socket.tp
              socket.url socket)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/LuaSocketScripts.cpp)
  set(text "// Generated from ${MICA_LUASOCKET_LUA_DIR}; do not edit.\n")
  string(APPEND text "#include \"scripting/lua-bindings/manual/LuaSocketScripts.h\"\n\nnamespace mica {\nnamespace {\n")
  set(entries "")
  set(i 0)
  foreach(m ${modules})
    string(REPLACE "." "/" rel ${m})
    set(file ${MICA_LUASOCKET_LUA_DIR}/${rel}.lua)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND text "const unsigned char kModule${i}[] = {${bytes}};\n")
    string(APPEND entries "    {\"${m}\", reinterpret_cast<const char*>(kModule${i}), ${size}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND text "} // namespace\n\nconst LuaScriptSource kLuaSocketScripts[] = {\n${entries}};\n")
  string(APPEND text "const std::size_t kLuaSocketScriptCount = ${i};\n\n} // namespace mica\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE ${MICA_LUASOCKET_CORE} ${MICA_LUASOCKET_MIME})
endfunction()
