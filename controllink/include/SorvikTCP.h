#ifndef SORVIKTCP_H
#define SORVIKTCP_H

// The console's end of the camera's TCP control link: command packets,
// acknowledged block transfers, and status frames delivered from a receive
// thread of the link's own.

#include <cstdint>
#include <type_traits>

#include "sorviktcp_export.h"

// One status frame exactly as the camera sends it: 100 bytes, sync bytes
// 0xFA 0xFB first, every other 16-bit field little-endian. The fields map the
// bytes one to one, so on a little-endian host they read directly.
#pragma pack(push, 1)
struct sDataRx {
    uint8_t head[2];          //  0  0xFA 0xFB
    uint16_t imageState;      //  2  bit 0 mirror, 1 flip, 2 invert; bits 12-15 colour palette
    uint8_t reserved4;        //  4
    uint8_t agcMode;          //  5  bits 0-3 AGC mode
    uint16_t regionLeft;      //  6  bits 0-11: left edge of the area/mask named by dataTxMode
    uint16_t regionTop;       //  8  bits 0-11: top edge
    uint8_t ideLevel;         // 10
    uint8_t agcAdaptFrame;    // 11
    uint16_t cali;            // 12  bits 0-3 calibration mode, bits 4-15 interval
    uint16_t agcGain;         // 14
    uint16_t agcOffset;       // 16
    uint16_t hwVersion;       // 18
    uint16_t snVersion;       // 20
    uint16_t shutterTemp;     // 22  degrees = (raw - 27300) / 100
    uint16_t areaTemp;        // 24  alarm temperature of the selected area, hundredths
    int16_t centerTemp;       // 26  tenths of a degree
    uint16_t displayFlags;    // 28  bits 0-3 on-screen info, 4-7 area condition, 8-15 delta data
    uint16_t zoomPos;         // 30
    uint16_t focusPos;        // 32
    uint16_t reserved34;      // 34
    uint8_t frameRate;        // 36
    uint8_t dataTxMode;       // 37  16-28: region read-back of area/mask (value - 16)
    int16_t frameMinTemp;     // 38  tenths
    int16_t frameMaxTemp;     // 40  tenths
    int16_t frameAvgTemp;     // 42  tenths
    struct AreaTemp {
        int16_t minTemp;      // 44 + 4N  tenths
        int16_t maxTemp;      // 46 + 4N  tenths
    } area[10];
    int16_t colorbarMinTemp;  // 84  tenths
    int16_t colorbarMaxTemp;  // 86  tenths
    uint16_t emissivity;      // 88  emissivity x 100
    int16_t tempUserOffset;   // 90  degrees x 100
    uint16_t enableBits;      // 92  bits 0-9 areas, 10 min/max, 11-13 masks
    uint16_t alarmBits;       // 94  bits 0-9 area alarms
    uint16_t regionRight;     // 96  bits 0-11: right edge of the selected area/mask
    uint16_t regionBottom;    // 98  bits 0-11: bottom edge
};
#pragma pack(pop)

static_assert(sizeof(sDataRx) == 100, "sDataRx must be the camera's 100-byte status frame");
static_assert(std::is_trivially_copyable<sDataRx>::value, "sDataRx is copied byte for byte");
static_assert(std::is_standard_layout<sDataRx>::value, "sDataRx maps the wire bytes");
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "sDataRx fields are little-endian on the wire and read directly");
#endif

class SORVIKTCP_EXPORT SorvikTCP
{
public:
    // Called on the receive thread once per complete status frame. The
    // record is valid only during the call; copy it to keep it. No bytes are
    // read while the callback runs, so it must return quickly.
    using DataCallback = void (*)(void *pUser, const sDataRx &data);

    SorvikTCP();
    ~SorvikTCP(); // tears the link down (destroy)

    SorvikTCP(const SorvikTCP &) = delete;
    SorvikTCP &operator=(const SorvikTCP &) = delete;

    // Tears down any previous link, then connects to a dotted IPv4 address
    // and starts the receive thread. True when connected.
    bool init(const char *pAddress, int iPort, void *pUser, DataCallback pCallback);
    // Tears the link down and frees its state; the receive thread has ended
    // when this returns. Always true.
    bool destroy();
    // True when all 8 bytes of the command packet went to the socket; false
    // once the camera has closed or broken the connection, and while a
    // transfer is pending (isSending): the camera would take a command
    // between a block header and its block as part of the image. Commands
    // and transfer blocks never interleave on the wire, whichever threads
    // send them.
    bool sendCmd(unsigned short uCommand, unsigned short uParam);
    // Starts a block transfer of a private copy of the data under the
    // transfer command and returns at once: the Data Tx Mode packet goes out
    // now, and the receive thread sends the first block no sooner than
    // 500 ms later. False when the link is down, a transfer is pending, or
    // the length is negative or above 65,536 blocks of 512 bytes.
    bool sendData(unsigned short uCommand, unsigned short uArgument, const unsigned char *pData,
                  int iLength);
    // True from a successful init until destroy, or until the receive thread
    // finds the connection closed or broken by the camera.
    bool isConnected() const;
    // 1 while a transfer is pending, else 0.
    int isSending() const;
    // Bytes of the current or last transfer acknowledged by the camera.
    int sentSize() const;

private:
    struct Private;
    Private *d;
};

#endif // SORVIKTCP_H
