-- The level selection: the text of each button and the script below ../resources/level/.
-- Buttons appear in the byte-wise order of their texts.
levels = {
    ["1 - Tutorial"] = { file = "tutorial.lua" },
    ["2 - Arena"] = { file = "arena.lua" },
    ["3 - Platforms"] = { file = "platforms.lua" },
}
