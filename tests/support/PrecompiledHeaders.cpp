// The target that compiles PrecompiledHeaders.h needs a source of its own.
