/*
 * Runs orvo::run on the arguments with the standard Io; returns its status.
 */
#include "orvo/host.hpp"

int main(int argc, char** argv) {
  return orvo::run(argc, argv, orvo::Io::standard());
}
