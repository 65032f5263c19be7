window = { width = 40000, height = 2147483647 }
camera = { fov = "wide" }
