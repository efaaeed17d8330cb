#include "methods/UpdateAddressCipher.h"

#include <nettle/des.h>

#include <array>

namespace quillon::backend {

namespace UpdateAddressCipher {

namespace {

des_ctx MakeKey(const std::string& keyText)
{
    std::array<uint8_t, DES_KEY_SIZE> key{};
    for (std::size_t i = 0; i < key.size() && i < keyText.size(); ++i)
        key[i] = static_cast<uint8_t>(keyText[i]);
    // Nettle checks parity and refuses weak keys; the peer ignores parity, so
    // set the parity bits (they do not take part in the key schedule).
    des_fix_parity(key.size(), key.data(), key.data());
    des_ctx ctx;
    des_set_key(&ctx, key.data()); // a weak key still yields a usable schedule
    return ctx;
}

} // namespace

std::string EncryptToHex(const std::string& plain, const std::string& keyText)
{
    std::string padded = plain;
    const std::size_t pad = (DES_BLOCK_SIZE - padded.size() % DES_BLOCK_SIZE) % DES_BLOCK_SIZE;
    padded.append(pad, static_cast<char>(pad));
    std::string cipher(padded.size(), '\0');
    des_ctx ctx = MakeKey(keyText);
    des_encrypt(&ctx, padded.size(), reinterpret_cast<uint8_t*>(cipher.data()),
                reinterpret_cast<const uint8_t*>(padded.data()));
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(cipher.size() * 2);
    for (unsigned char b : cipher) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

} // namespace UpdateAddressCipher

} // namespace quillon::backend
