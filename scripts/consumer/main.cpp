#include <SorvikTCP.h>
#include <cstdio>

int main()
{
    SorvikTCP link;   // no camera: commands are refused, and say so
    const bool sent = link.sendCmd(0x2304, 1);
    std::printf("SorvikTCP: connected %d, command sent %d, status frame %zu bytes\n",
                int(link.isConnected()), int(sent), sizeof(sDataRx));
    return (!link.isConnected() && !sent && sizeof(sDataRx) == 100) ? 0 : 1;
}
