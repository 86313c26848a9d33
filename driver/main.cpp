#include "command.hpp"

#include <exception>
#include <iostream>
#include <new>

int main(int argc, const char* argv[]) {
  try {
    return cmdstan::command(argc, argv);
  } catch (const std::bad_alloc&) {
    // Where no step named what ran out of memory (the arguments, the echo).
    std::cout.flush();
    std::cerr << "Out of memory, cannot run model." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
