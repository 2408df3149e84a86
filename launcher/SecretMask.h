// What a message carries in place of a secret (the company code): the same text whatever the
// secret, so that not even its length shows.
#pragma once

constexpr const char* kSecretMask = "********";
