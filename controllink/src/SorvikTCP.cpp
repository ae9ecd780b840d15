#include "SorvikTCP.h"

// Interim: the link is being built; every operation answers "no link" for now.

SorvikTCP::SorvikTCP() : d(nullptr) {}
SorvikTCP::~SorvikTCP() { destroy(); }
bool SorvikTCP::init(const char *, int, void *, DataCallback) { return false; }
bool SorvikTCP::destroy() { return true; }
bool SorvikTCP::sendCmd(unsigned short, unsigned short) { return false; }
bool SorvikTCP::sendData(unsigned short, unsigned short, const unsigned char *, int) { return false; }
int SorvikTCP::isSending() const { return 0; }
int SorvikTCP::sentSize() const { return 0; }
