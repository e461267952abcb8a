// Keeps the stats library non-empty until its rooms arrive.
