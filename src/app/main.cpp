// The program's entry point: one command per run, chosen by the command line.
#include "app/QVEntryPoint.h"

int main(int argc, char** argv) { return QVEntryPoint::run(argc, argv); }
