// The object the test files' precompiled header is built with (see
// tests/CMakeLists.txt); it holds no code of its own.
