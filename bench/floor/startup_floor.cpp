// The floor of bench/startup.cpp: a C++ program that does nothing, linked
// (every library kept, used or not) against the libraries a page view needs.
// What it costs to start is what any program made of these libraries pays.
int main() { return 0; }
