/*
 * Runs the command and returns its code; a standard exception becomes a stderr message and code 1,
 * with stdout flushed first.
 */
#include "command.hpp"

#include <exception>
#include <iostream>

int main(int argc, const char* argv[]) {
  try {
    return cmdstan::command(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
