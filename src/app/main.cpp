// The program's entry point: one command per run, chosen by the command line.
int main() { return 0; }
