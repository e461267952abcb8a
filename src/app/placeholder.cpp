// Keeps the app library non-empty until its rooms arrive.
