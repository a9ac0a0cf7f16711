#pragma once
// The fixed values of the card format. Cards in guests' hands and locks on doors carry what
// these produce: changing any of them makes every card made before unreadable.
#include <array>
#include <cstdint>
#include <string_view>

namespace t5557 {

using Code = std::array<uint8_t, 4>;

// Internal system code used until the caller sets the hotel's own (cards written before
// T5557_Initialization carry it). Internal form, i.e. already masked.
inline constexpr Code kDefaultSystemCode = {0x3C, 0x91, 0x5E, 0x07};

// Each byte of the system code is kept XOR-ed with this mask, so the code in the card image
// never equals the hex digits the hotel types in.
inline constexpr uint8_t kSystemCodeMask = 0xA5;

// Scrambling table for image bytes 4 to 31 (table byte k-4 for image byte k).
inline constexpr std::array<uint8_t, 28> kCardTable = {
    0xDA, 0x96, 0x8A, 0x8E, 0x5D, 0xB7, 0xF6, 0x1C, 0x60, 0xC7, 0x62, 0xDE, 0x41, 0xEF,
    0x9A, 0x32, 0x3B, 0xAF, 0xC0, 0x0A, 0xFF, 0x77, 0x6F, 0xAB, 0x46, 0x01, 0x07, 0x01};

// Identifier of the cards that take no password: they are written with the plain block write,
// and reading one writes the marker blocks (55 AA 55 AA, system code, AA 55 AA 55).
inline constexpr Code kPlainWriteIdentifier = {0xFF, 0xFF, 0xFF, 0xFE};

// System code bytes 2 and 3 of client and update cards, so any reader that shares code bytes
// 0 and 1 decodes them whatever hotel it belongs to.
inline constexpr std::array<uint8_t, 2> kFactoryPair = {0x4E, 0x56};

// 32-bit key that unlocks the service outputs of the reading calls (system code texts, image
// and memory dumps).
inline constexpr uint32_t kServiceKey = 0x7E3A1C55;

// Access code a caller must present to make a client card (compared as 16 bytes).
inline constexpr std::string_view kClientAccessCode = "5830172946150387";

// Tone codes of the reader.
inline constexpr int kToneSuccess = 3;
inline constexpr int kToneAlarm = 12;

}  // namespace t5557
