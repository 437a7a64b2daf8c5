// Keeps a library that is still being written linkable.
