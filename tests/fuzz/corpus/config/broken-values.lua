window = { width = 800.5, height = 0, refreshRate = "60", fullscreen = -1, vsync = 1, useShaderGamma = false, gamma = 0/0 }
camera = { fov = 180 }
debug = { opengl = nil, bullet = {}, loadIntoLevel = true, levelFile = 5 }
game_menu = { background_music = {} }
