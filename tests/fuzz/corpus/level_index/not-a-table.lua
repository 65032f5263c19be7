levels = 5
