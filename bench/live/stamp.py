"""Reader for the simulator's --stamp-time blocks in a captured screen picture.

The simulator writes 56 bits into the top rows of each frame as 16 x 16 pixel
blocks, left to right, wrapping after width/16 blocks: 48 bits of milliseconds
since 1970 followed by the sum of those six bytes modulo 256, most significant
bit first, white = 1. On screen the frame is scaled, so a block is `block`
screen pixels wide and the reader samples each block's centre.
"""

TIME_BITS = 48
CHECK_BITS = 8
BITS = TIME_BITS + CHECK_BITS


def check_byte(ms):
    return sum((ms >> (8 * i)) & 0xFF for i in range(TIME_BITS // 8)) & 0xFF


def encode(ms):
    """The 56 bits, most significant first, as a list of 0/1."""
    ms &= (1 << TIME_BITS) - 1
    word = (ms << CHECK_BITS) | check_byte(ms)
    return [(word >> (BITS - 1 - k)) & 1 for k in range(BITS)]


def sample_points(per_row, block, x0=0, y0=0):
    """Screen positions (x, y) of the block centres, relative to the picture's corner."""
    pts = []
    for k in range(BITS):
        pts.append((x0 + int((k % per_row) * block + block / 2),
                    y0 + int((k // per_row) * block + block / 2)))
    return pts


def decode(buf, stride, pts, bpp=3):
    """Reads the stamp from packed RGB (bpp 3) or BGRx (bpp 4) bytes. None if
    the check byte does not match."""
    word = 0
    for (x, y) in pts:
        i = y * stride + x * bpp
        mean = (buf[i] + buf[i + 1] + buf[i + 2]) // 3
        word = (word << 1) | (1 if mean >= 128 else 0)
    ms = word >> CHECK_BITS
    if (word & 0xFF) != check_byte(ms):
        return None
    return ms


def render(ms, width, height, scale):
    """A packed RGB picture of width x height with the stamp drawn as the
    simulator would after scaling by `scale` (for the self-test)."""
    per_row = int(round(width / scale)) // 16
    block = 16 * scale
    img = bytearray(width * height * 3)
    for k, bit in enumerate(encode(ms)):
        if not bit:
            continue
        bx = (k % per_row) * block
        by = (k // per_row) * block
        for y in range(int(by), int(by + block)):
            row = y * width * 3
            for x in range(int(bx), int(bx + block)):
                img[row + 3 * x:row + 3 * x + 3] = b"\xff\xff\xff"
    return img


def locate(buf, width, height, per_row, block, now_ms, window_ms=30000, step=6, area=None):
    """Finds the picture's top-left corner on a whole-screen RGB grab: the
    position where the stamp decodes to a time within window_ms of now_ms.
    Returns (x0, y0) refined to the middle of the positions that decode, or
    None."""
    rel = sample_points(per_row, block)
    span_x = rel[-1][0] + block
    span_y = rel[-1][1] + block
    ax, ay, aw, ah = area if area else (0, 0, width, height)
    stride = width * 3

    def ok(x0, y0):
        if x0 < 0 or y0 < 0 or x0 + span_x > width or y0 + span_y > height:
            return False
        pts = [(x0 + x, y0 + y) for (x, y) in rel]
        ms = decode(buf, stride, pts)
        return ms is not None and abs(ms - now_ms) < window_ms

    # The time's top bits are 0 for decades, so most candidates fail on the
    # first sample already; the full decode only runs where it might match.
    for y0 in range(ay, ay + ah, step):
        for x0 in range(ax, ax + aw, step):
            if ok(x0, y0):
                def extent(x, y, dx, dy):
                    while ok(x + dx, y + dy):
                        x, y = x + dx, y + dy
                    return x if dx else y
                xc = (extent(x0, y0, -1, 0) + extent(x0, y0, 1, 0)) // 2
                yc = (extent(xc, y0, 0, -1) + extent(xc, y0, 0, 1)) // 2
                xc = (extent(xc, yc, -1, 0) + extent(xc, yc, 1, 0)) // 2
                return (xc, yc)
    return None
