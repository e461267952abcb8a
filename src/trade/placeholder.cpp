// Keeps the trade library non-empty until its rooms arrive.
