// CHD branch of the disc-image reader. This build cannot read CHD archives
// yet: opening one fails with a message that says so.
#include "disc/iso_reader.h"

namespace PS1 {

struct CHDState {};

void CHDStateDeleter::operator()(CHDState* state) const { delete state; }

bool ISOReader::OpenCHD(const std::string& path) {
  return Fail(path + ": CHD images are not supported yet");
}

bool ISOReader::ReadRawSectorCHD(uint32_t, uint8_t*) { return false; }

bool ISOReader::ReadSectorCHD(uint32_t, uint8_t*) { return false; }

int32_t ISOReader::CHDSectorCount() const { return 0; }

}  // namespace PS1
