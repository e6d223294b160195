// Program entry (placeholder until the entry is written).
int main() { return 0; }
