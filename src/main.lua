-- Entry script of the mica demo: reports script errors with their traceback, then says hello.

function __G__TRACKBACK__(message)
    release_print("----------------------------------------")
    release_print("LUA ERROR: " .. tostring(message))
    release_print(debug.traceback("", 2))
    release_print("----------------------------------------")
    return message
end

local function main()
    collectgarbage("setpause", 100)
    collectgarbage("setstepmul", 5000)
    release_print("mica demo: " .. _VERSION .. " is running main.lua")
end

local ok, err = xpcall(main, __G__TRACKBACK__)
if not ok then
    error(err, 0)
end
