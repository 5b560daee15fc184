// Frames on their way into the encoder's pipe: written by the caller, or behind its back by a thread
// of their own while the next frame is drawn.
#include "output/record.h"
#include "platform/platform.h"
#include <SDL.h>
#include <cstdlib>

// FEED_ALL when the frame went in whole, else why not.
static int write_frame(frame_handoff* h, const unsigned char* pixels)
{
    return feed_process(h->encoder, pixels, (long long)h->bytes, h->limit_ms);
}

// The writer: one frame per post of full_slots; the post after the last frame ends it. After the
// encoder stopped it still returns every slot, so the caller never waits for ever.
static int writer_main(void* data)
{
    frame_handoff* h = (frame_handoff*)data;
    for (;;) {
        SDL_SemWait(h->full_slots);
        if (h->written == h->filled) return 0;   // the end: every frame handed over is written
        if (!h->failed) h->failed = write_frame(h, h->slots[h->written % 2]);
        h->written++;
        SDL_SemPost(h->free_slots);
    }
}

int handoff_open(frame_handoff* h, fed_process* encoder, size_t bytes, bool write_behind, int limit_ms)
{
    h->encoder = encoder;
    h->bytes = bytes;
    h->write_behind = write_behind;
    h->limit_ms = limit_ms;
    h->filled = 0;
    h->written = 0;
    h->failed = 0;
    h->slots[1] = nullptr;
    h->thread = nullptr;
    h->free_slots = h->full_slots = nullptr;
    h->slots[0] = (unsigned char*)std::malloc(bytes);
    if (write_behind) {
        h->slots[1] = (unsigned char*)std::malloc(bytes);
        h->free_slots = SDL_CreateSemaphore(2);
        h->full_slots = SDL_CreateSemaphore(0);
    }
    bool ready = h->slots[0] && (!write_behind || (h->slots[1] && h->free_slots && h->full_slots));
    if (ready && write_behind) {
        h->thread = SDL_CreateThread(writer_main, "encoder pipe", h);
        ready = h->thread != nullptr;
    }
    if (ready) return 0;
    handoff_close(h);
    return 1;
}

unsigned char* handoff_slot(frame_handoff* h)
{
    if (h->write_behind) SDL_SemWait(h->free_slots);
    if (h->failed) {
        if (h->write_behind) SDL_SemPost(h->free_slots);
        return nullptr;
    }
    return h->slots[h->write_behind ? h->filled % 2 : 0];
}

int handoff_push(frame_handoff* h)
{
    if (h->write_behind) {
        h->filled++;
        SDL_SemPost(h->full_slots);
    } else {
        if (!h->failed) h->failed = write_frame(h, h->slots[0]);
        h->filled++;
        h->written++;
    }
    return h->failed ? 1 : 0;
}

int handoff_close(frame_handoff* h)
{
    if (h->thread) {
        SDL_SemPost(h->full_slots);
        SDL_WaitThread(h->thread, nullptr);
        h->thread = nullptr;
    }
    if (h->free_slots) SDL_DestroySemaphore(h->free_slots);
    if (h->full_slots) SDL_DestroySemaphore(h->full_slots);
    std::free(h->slots[0]);
    std::free(h->slots[1]);
    int failed = h->failed;
    h->free_slots = h->full_slots = nullptr;
    h->slots[0] = h->slots[1] = nullptr;
    return failed;
}
