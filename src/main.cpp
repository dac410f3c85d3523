/*
 * Hands the arguments to yarvo::run and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return yarvo::run(argc, argv); }
