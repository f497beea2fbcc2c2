// The one check the conversion adds around the record store: a store
// operation that fails for any reason but an expected duplicate key stops
// the run before the driver erases the 5.x files the store was made from.

#include <cstdlib>
#include <string>

#include "convert/convert.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

void CheckStore(const std::string& operation, const std::string& storeName) {
  if (store::StoreOk) return;
  dos::WriteFailureLine("Record store error " + std::to_string(store::StoreError) + " at " +
                        operation + " " + storeName + ".");
  dos::Flush();
  std::exit(1);
}

void CheckStoreKey(const std::string& storeName) {
  if (!store::StoreOk && store::StoreError == store::kErrDuplicateKey) return;
  CheckStore("add key", storeName);
}

void CreateStepStore(store::StoreHandle& handle, const std::string& storeName,
                     int32_t recordLength, int16_t keyCount, const store::KeySpecs& keys) {
  store::CreateStore(handle, storeName, recordLength, keyCount, keys);
  CheckStore("create", storeName);
  store::GrowIndexAhead(handle);
}

}  // namespace convert
