// Compiles the screen tests' precompiled header; it holds no code of its own.
