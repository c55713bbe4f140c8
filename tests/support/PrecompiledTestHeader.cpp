// Compiled only so that CMake builds the suites' shared precompiled header (mica_test_pch).
