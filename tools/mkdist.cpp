// Placeholder; writes the ready-to-run directory.
int main() { return 0; }
