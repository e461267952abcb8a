// Keeps the prices library non-empty until its rooms arrive.
