// Placeholder entry; replaced by the start-up routine.
int main() { return 0; }
