/*
 * Feeds bytes to one OpenSSL digest context per object and turns digests into hexadecimal text and
 * back. The constructor readies the context, add() may follow any number of times, and finish()
 * ends it.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace welpor {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

// The library's failures are failures to allocate: they end the run as an
// allocation that fails anywhere else does.
Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // A throw here still frees the context: state_ is already complete, so its destructor runs
  // although ~Sha256 does not.
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// Defaulted here, where State is complete; std::unique_ptr cannot delete the incomplete type.
Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t count) {
  // An empty piece never reaches the library, so `bytes` may be null when `count` is 0.
  if (count > 0 && EVP_DigestUpdate(state_->context, bytes, count) != 1) throw std::bad_alloc();
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    throw std::bad_alloc();
  }
  return digest;
}

std::string hexOf(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Sha256Digest> digestFromHex(std::string_view text) {
  Sha256Digest digest{};
  // Checked first, so that the indexes below, up to 63, stay inside `text`.
  if (text.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    int high = hexValue(text[2 * i]);
    int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "BA" gives 11 and 10, so the byte is 11 << 4 | 10 = 186.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

}  // namespace welpor
