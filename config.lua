-- Tollvane settings, read once at start-up from ../config.lua (the game runs from build/).

window = {
    width = 1280,          -- pixels
    height = 720,          -- pixels
    refreshRate = 60,      -- Hz, a hint for full screen
    fullscreen = -1,       -- -1 a decorated window, -2 an undecorated one, 0 and up full screen on that monitor
    vsync = true,
    useShaderGamma = true, -- false: the monitor's gamma ramp in full screen
    gamma = 1.0,
}

camera = {
    fov = 60.0,            -- degrees, vertical
}

debug = {
    opengl = false,        -- OpenGL debug context; driver messages are logged
    bullet = false,        -- draw the physics world's lines
    loadIntoLevel = false, -- skip the launch screen and start in levelFile
    levelFile = "tutorial.lua", -- below ../resources/level/
}

game_menu = {
    background_music = "menu_theme.ogg", -- below ../resources/audio/
}
