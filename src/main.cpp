#include "os.h"
#include "run.h"

int main() {
  vorrandel::os::installAbortHandlers();
  return vorrandel::run();
}
