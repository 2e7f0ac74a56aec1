/* Inserted into the SQLCipher amalgamation after its OpenSSL provider's cipher function (see CMakeLists.txt).
** Each codec context keeps its HMAC and cipher contexts from one page to the next: the HMAC keyed once for
** its key, the cipher's context made once for each direction. Made afresh for each page, they cost a fetch
** of the digest by name under the provider's lock, two allocations and the key's padding hashed again, a
** quarter of the cipher's work on a page. The key's copy beside the keyed HMAC tells when the key changes
** (a rekey, another HMAC setting); the context is wiped and freed with the codec context. */
#if (defined(OPENSSL_VERSION_NUMBER) && OPENSSL_VERSION_NUMBER >= 0x30000000L)
typedef struct {
  EVP_MAC_CTX *hmac;
  int hmac_algorithm;
  int hmac_key_sz;
  unsigned char hmac_key[128];
  EVP_CIPHER_CTX *cipher[2]; /* by mode: CIPHER_DECRYPT, CIPHER_ENCRYPT */
} sqlcipher_openssl_kept_ctx;

static const char *sqlcipher_openssl_digest_name(int algorithm) {
  switch(algorithm) {
    case SQLCIPHER_HMAC_SHA1: return "sha1";
    case SQLCIPHER_HMAC_SHA256: return "sha256";
    case SQLCIPHER_HMAC_SHA512: return "sha512";
    default: return NULL;
  }
}

/* The keyed HMAC of the context for this key, restarted; NULL when it cannot be kept or made. */
static EVP_MAC_CTX *sqlcipher_openssl_keyed_hmac(sqlcipher_openssl_kept_ctx *kept, int algorithm,
                                                 unsigned char *hmac_key, int key_sz) {
  const char *digest = sqlcipher_openssl_digest_name(algorithm);
  if(kept == NULL || digest == NULL || key_sz <= 0 || key_sz > (int)sizeof(kept->hmac_key)) return NULL;
  if(kept->hmac != NULL && kept->hmac_algorithm == algorithm && kept->hmac_key_sz == key_sz &&
     sqlcipher_memcmp(kept->hmac_key, hmac_key, key_sz) == 0) {
    if(EVP_MAC_init(kept->hmac, NULL, 0, NULL)) return kept->hmac;
  } else {
    OSSL_PARAM params[2];
    EVP_MAC *mac = sqlcipher_openssl_kept_hmac();
    params[0] = OSSL_PARAM_construct_utf8_string("digest", (char *)digest, 0);
    params[1] = OSSL_PARAM_construct_end();
    if(kept->hmac == NULL && mac != NULL) kept->hmac = EVP_MAC_CTX_new(mac);
    if(kept->hmac != NULL && EVP_MAC_init(kept->hmac, hmac_key, key_sz, params)) {
      memcpy(kept->hmac_key, hmac_key, key_sz);
      kept->hmac_key_sz = key_sz;
      kept->hmac_algorithm = algorithm;
      return kept->hmac;
    }
  }
  /* A failed start leaves nothing keyed behind. */
  if(kept->hmac != NULL) EVP_MAC_CTX_free(kept->hmac);
  kept->hmac = NULL;
  sqlcipher_memset(kept->hmac_key, 0, sizeof(kept->hmac_key));
  kept->hmac_key_sz = 0;
  return NULL;
}

static int sqlcipher_openssl_hmac(void *ctx, int algorithm, unsigned char *hmac_key, int key_sz, unsigned char *in, int in_sz, unsigned char *in2, int in2_sz, unsigned char *out) {
  size_t outlen = 0;
  EVP_MAC_CTX *hctx;
  if(in == NULL) return SQLITE_ERROR;
  hctx = sqlcipher_openssl_keyed_hmac((sqlcipher_openssl_kept_ctx *)ctx, algorithm, hmac_key, key_sz);
  if(hctx == NULL) return sqlcipher_openssl_hmac_fresh(ctx, algorithm, hmac_key, key_sz, in, in_sz, in2, in2_sz, out);
  if(!EVP_MAC_update(hctx, in, in_sz) || (in2 != NULL && !EVP_MAC_update(hctx, in2, in2_sz)) ||
     !EVP_MAC_final(hctx, out, &outlen, EVP_MAC_CTX_get_mac_size(hctx))) {
    sqlcipher_log(SQLCIPHER_LOG_ERROR, "sqlcipher_openssl_hmac: the kept HMAC of algorithm %d failed", algorithm);
    sqlcipher_openssl_log_errors();
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

static int sqlcipher_openssl_cipher(void *ctx, int mode, unsigned char *key, int key_sz, unsigned char *iv, unsigned char *in, int in_sz, unsigned char *out) {
  sqlcipher_openssl_kept_ctx *kept = (sqlcipher_openssl_kept_ctx *)ctx;
  EVP_CIPHER_CTX *ectx;
  int csz = 0, tmp_csz = 0;
  if(kept == NULL || (mode != CIPHER_ENCRYPT && mode != CIPHER_DECRYPT)) {
    return sqlcipher_openssl_cipher_fresh(ctx, mode, key, key_sz, iv, in, in_sz, out);
  }
  ectx = kept->cipher[mode];
  if(ectx == NULL) {
    ectx = EVP_CIPHER_CTX_new();
    if(ectx == NULL || !EVP_CipherInit_ex(ectx, OPENSSL_CIPHER, NULL, NULL, NULL, mode)) {
      if(ectx != NULL) EVP_CIPHER_CTX_free(ectx);
      return sqlcipher_openssl_cipher_fresh(ctx, mode, key, key_sz, iv, in, in_sz, out);
    }
    kept->cipher[mode] = ectx;
  }
  /* Each page starts over with its own key and IV, without padding. */
  if(!EVP_CipherInit_ex(ectx, NULL, NULL, key, iv, mode) || !EVP_CIPHER_CTX_set_padding(ectx, 0) ||
     !EVP_CipherUpdate(ectx, out, &tmp_csz, in, in_sz)) {
    goto error;
  }
  csz = tmp_csz;
  if(!EVP_CipherFinal_ex(ectx, out + csz, &tmp_csz)) goto error;
  csz += tmp_csz;
  if(csz != in_sz) goto error;
  return SQLITE_OK;
error:
  sqlcipher_log(SQLCIPHER_LOG_ERROR, "sqlcipher_openssl_cipher: the kept cipher context failed in mode %d", mode);
  sqlcipher_openssl_log_errors();
  return SQLITE_ERROR;
}

static int sqlcipher_openssl_ctx_init(void **ctx) {
  int rc = sqlcipher_openssl_activate(*ctx);
  if(rc != SQLITE_OK) return rc;
  *ctx = sqlcipher_malloc(sizeof(sqlcipher_openssl_kept_ctx));
  if(*ctx == NULL) {
    sqlcipher_openssl_deactivate(NULL);
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

static int sqlcipher_openssl_ctx_free(void **ctx) {
  sqlcipher_openssl_kept_ctx *kept = (sqlcipher_openssl_kept_ctx *)*ctx;
  if(kept != NULL) {
    /* OpenSSL clears the keyed digest states and the key schedules as it frees them. */
    if(kept->hmac != NULL) EVP_MAC_CTX_free(kept->hmac);
    if(kept->cipher[0] != NULL) EVP_CIPHER_CTX_free(kept->cipher[0]);
    if(kept->cipher[1] != NULL) EVP_CIPHER_CTX_free(kept->cipher[1]);
    sqlcipher_free(kept, sizeof(sqlcipher_openssl_kept_ctx));
    *ctx = NULL;
  }
  return sqlcipher_openssl_deactivate(NULL);
}
#else
#define sqlcipher_openssl_hmac sqlcipher_openssl_hmac_fresh
#define sqlcipher_openssl_cipher sqlcipher_openssl_cipher_fresh
static int sqlcipher_openssl_ctx_init(void **ctx) {
  return sqlcipher_openssl_activate(*ctx);
}

static int sqlcipher_openssl_ctx_free(void **ctx) {
  return sqlcipher_openssl_deactivate(NULL);
}
#endif

