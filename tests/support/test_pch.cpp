// Owns the tests' precompiled header (test_pch.h): it is made once, with the test programs' flags,
// and every test program reuses it.
