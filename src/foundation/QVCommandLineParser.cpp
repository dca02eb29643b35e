#include "foundation/QVCommandLineParser.h"

QVCommandLineParser& QVCommandLineParser::sharedParser() {
  static QVCommandLineParser* parser = new QVCommandLineParser;  // kept to the end of the process
  return *parser;
}
