// Owns the engine tests' precompiled header (test_pch.h): it is made once, with the test programs'
// flags, and every engine test program reuses it.
