levels = {
    ["Level 10"] = { file = "a.lua" },
    ["Level 2"] = { file = 2 },
    Arena = { file = "arena.lua" },
    [3] = { file = "three.lua" },
    [true] = { file = "bool.lua" },
    [1.5] = { file = {} },
    broken = "not a table",
}
