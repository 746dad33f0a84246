/*
 * Installs the abort handlers before the run, whose result becomes the exit status.
 */
#include "os.h"
#include "run.h"

int main() {
  vorrandel::os::installAbortHandlers();
  return static_cast<int>(vorrandel::run());
}
