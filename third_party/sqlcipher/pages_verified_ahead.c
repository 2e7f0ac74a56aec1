/* Inserted into the SQLCipher amalgamation before sqlcipher_page_cipher (see CMakeLists.txt).
**
** Pages verified ahead: a check that reads every page of a file (an integrity check reads most of them twice)
** spends most of each read on the page's HMAC-SHA512. Before such a check, worker threads read every page of the
** file on descriptors of their own and verify its HMAC with the connection's own key, each page once, on several
** cores; for each page that passes they keep the SHA-256 of its bytes. While the table is installed on the
** checking thread, a decryption on that connection whose page number is in the table and whose bytes, as the
** pager read them, have that SHA-256 skips its HMAC: the same bytes under the same page number have passed it,
** and the HMAC of given bytes is always the same. Anything else (bytes that changed since, a page from the
** write-ahead log, a page that failed or was not read ahead, another connection or thread) takes the HMAC as
** before, so a damaged page still fails as it did. A file of at most max_copy_bytes is kept whole
** instead (its pages as read, for the duration of the check), and a page read is compared with its copy byte
** for byte, which costs less than its SHA-256. The table holds ciphertext and its digests only, nothing secret.
** The cipher itself runs on the checking thread as before. */
#ifdef SQLCIPHER_CRYPTO_OPENSSL
#include <openssl/evp.h>
#endif
#if defined(SQLCIPHER_CRYPTO_OPENSSL) && defined(OPENSSL_VERSION_NUMBER) && OPENSSL_VERSION_NUMBER >= 0x30000000L
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define SQLCIPHER_AHEAD_DIGEST_SZ 32
#define SQLCIPHER_AHEAD_CHUNK 256          /* pages a worker takes at a time */
#define SQLCIPHER_AHEAD_MAX_PAGES (1 << 22) /* pages of a table at the most: 132 MiB of digests */
#define SQLCIPHER_AHEAD_MAX_THREADS 16

typedef struct {
  codec_ctx *ctx;
  int page_sz;
  Pgno count;                 /* pages 1..count of the file were read ahead */
  unsigned char *digests;     /* SHA-256 of page n at (n-1)*32, when the file is not kept whole */
  unsigned char *pages;       /* page n as read at (n-1)*page_sz, when the file is kept whole */
  unsigned char *verified;    /* 1 for a page whose HMAC passed */
  EVP_MD_CTX *md;             /* the checking thread's digest context */
  int fd;
  unsigned int next_chunk;    /* taken by the workers atomically */
} sqlcipher_ahead_table;

static __thread sqlcipher_ahead_table *sqlcipher_ahead_current = NULL;
static EVP_MD *sqlcipher_ahead_kept_sha256_md = NULL;

static const EVP_MD *sqlcipher_ahead_sha256(void) {
  EVP_MD *kept = __atomic_load_n(&sqlcipher_ahead_kept_sha256_md, __ATOMIC_ACQUIRE);
  if(kept == NULL) {
    EVP_MD *expected = NULL;
    EVP_MD *fetched = EVP_MD_fetch(NULL, "SHA256", NULL);
    if(fetched == NULL) return NULL;
    if(__atomic_compare_exchange_n(&sqlcipher_ahead_kept_sha256_md, &expected, fetched, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      kept = fetched;
    } else {
      EVP_MD_free(fetched);
      kept = expected;
    }
  }
  return kept;
}

static int sqlcipher_ahead_digest(EVP_MD_CTX *md, const unsigned char *in, int in_sz, unsigned char *out) {
  unsigned int out_sz = 0;
  const EVP_MD *sha256 = sqlcipher_ahead_sha256();
  return sha256 != NULL && EVP_DigestInit_ex(md, sha256, NULL) && EVP_DigestUpdate(md, in, in_sz) &&
         EVP_DigestFinal_ex(md, out, &out_sz) && out_sz == SQLCIPHER_AHEAD_DIGEST_SZ;
}

static void *sqlcipher_ahead_work(void *arg) {
  sqlcipher_ahead_table *table = (sqlcipher_ahead_table *)arg;
  codec_ctx *ctx = table->ctx;
  const int page_sz = table->page_sz;
  const int size = page_sz - ctx->reserve_sz;
  void *provider_ctx = NULL;
  unsigned char *page = (unsigned char *)malloc(page_sz);
  unsigned char mac[EVP_MAX_MD_SIZE];
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  if(page == NULL || md == NULL || ctx->hmac_sz > (int)sizeof(mac) || ctx->provider->ctx_init(&provider_ctx) != SQLITE_OK) {
    free(page);
    EVP_MD_CTX_free(md);
    return NULL;
  }
  for(;;) {
    const Pgno first = 1 + (Pgno)__atomic_fetch_add(&table->next_chunk, 1, __ATOMIC_RELAXED) * SQLCIPHER_AHEAD_CHUNK;
    Pgno pgno;
    if(first > table->count) break;
    for(pgno = first; pgno < first + SQLCIPHER_AHEAD_CHUNK && pgno <= table->count; pgno++) {
      unsigned char pgno_raw[sizeof(pgno)];
      ssize_t got;
      /* The first page holds the salt before its encrypted part and is read by every check anyway. */
      if(pgno == 1) continue;
      unsigned char *into = table->pages != NULL ? table->pages + (size_t)(pgno - 1) * page_sz : page;
      do {
        got = pread(table->fd, into, page_sz, (off_t)(pgno - 1) * page_sz);
      } while(got < 0 && errno == EINTR);
      if(got != page_sz) continue;
      /* The page number as sqlcipher_page_hmac writes it. */
      if(SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_LE_PGNO)) {
        sqlcipher_put4byte_le(pgno_raw, pgno);
      } else if(SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_BE_PGNO)) {
        sqlite3Put4byte(pgno_raw, pgno);
      } else {
        memcpy(pgno_raw, &pgno, sizeof(pgno));
      }
      if(ctx->provider->hmac(provider_ctx, ctx->hmac_algorithm, ctx->read_ctx->hmac_key, ctx->key_sz, into,
                             size + ctx->iv_sz, pgno_raw, sizeof(pgno), mac) != SQLITE_OK) {
        continue;
      }
      if(sqlcipher_memcmp(into + size + ctx->iv_sz, mac, ctx->hmac_sz) != 0) continue;
      if(table->pages == NULL &&
         !sqlcipher_ahead_digest(md, into, page_sz, table->digests + (size_t)(pgno - 1) * SQLCIPHER_AHEAD_DIGEST_SZ)) {
        continue;
      }
      table->verified[pgno - 1] = 1;
    }
  }
  ctx->provider->ctx_free(&provider_ctx);
  EVP_MD_CTX_free(md);
  free(page);
  return NULL;
}

static void sqlcipher_ahead_free(sqlcipher_ahead_table *table) {
  if(table == NULL) return;
  if(table->fd >= 0) close(table->fd);
  EVP_MD_CTX_free(table->md);
  if(table->pages != NULL) munmap(table->pages, (size_t)table->count * table->page_sz);
  free(table->digests);
  free(table->verified);
  free(table);
}

/* Whether the page's bytes, as read, are those of a page that passed its HMAC ahead. */
static int sqlcipher_page_verified_ahead(codec_ctx *ctx, cipher_ctx *c_ctx, Pgno pgno, const unsigned char *in, int page_sz) {
  sqlcipher_ahead_table *table = sqlcipher_ahead_current;
  unsigned char digest[SQLCIPHER_AHEAD_DIGEST_SZ];
  if(table == NULL || table->ctx != ctx || c_ctx != ctx->read_ctx || pgno < 2 || pgno > table->count ||
     page_sz != table->page_sz || !table->verified[pgno - 1]) {
    return 0;
  }
  if(table->pages != NULL) return memcmp(in, table->pages + (size_t)(pgno - 1) * page_sz, page_sz) == 0;
  if(!sqlcipher_ahead_digest(table->md, in, page_sz, digest)) return 0;
  return sqlcipher_memcmp(digest, table->digests + (size_t)(pgno - 1) * SQLCIPHER_AHEAD_DIGEST_SZ,
                          SQLCIPHER_AHEAD_DIGEST_SZ) == 0;
}

/* Reads the main database file of the connection ahead on `threads` worker threads and installs the table on
** the calling thread, which then runs the check on the same connection; a file of at most max_copy_bytes is
** kept whole, a larger one by the digests of its pages. The key must have been used (a first
** read done). Answers SQLITE_OK when the table is installed; any failure installs nothing and costs the check
** nothing but the time spent. */
int sqlcipher_verify_pages_ahead(sqlite3 *db, int threads, sqlite3_int64 max_copy_bytes) {
  sqlcipher_ahead_table *table;
  codec_ctx *ctx;
  const char *filename;
  struct stat info;
  pthread_t workers[SQLCIPHER_AHEAD_MAX_THREADS];
  int started = 0, i;
  if(db == NULL || sqlcipher_ahead_current != NULL || threads < 1) return SQLITE_MISUSE;
  if(threads > SQLCIPHER_AHEAD_MAX_THREADS) threads = SQLCIPHER_AHEAD_MAX_THREADS;
  if(db->nDb < 1 || db->aDb[0].pBt == NULL) return SQLITE_ERROR;
  ctx = (codec_ctx *)sqlcipherPagerGetCodec(db->aDb[0].pBt->pBt->pPager);
  if(ctx == NULL || ctx->read_ctx == NULL || !SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_HMAC) ||
     !SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_KEY_USED) || ctx->read_ctx->hmac_key == NULL || ctx->page_sz <= 0) {
    return SQLITE_ERROR;
  }
  filename = sqlite3_db_filename(db, "main");
  if(filename == NULL || filename[0] == '\0') return SQLITE_ERROR;
  table = (sqlcipher_ahead_table *)calloc(1, sizeof(sqlcipher_ahead_table));
  if(table == NULL) return SQLITE_NOMEM;
  table->ctx = ctx;
  table->page_sz = ctx->page_sz;
  table->fd = open(filename, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if(table->fd < 0 || fstat(table->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    sqlcipher_ahead_free(table);
    return SQLITE_ERROR;
  }
  table->count = (Pgno)((info.st_size / table->page_sz) < SQLCIPHER_AHEAD_MAX_PAGES ? info.st_size / table->page_sz
                                                                                   : SQLCIPHER_AHEAD_MAX_PAGES);
  table->md = EVP_MD_CTX_new();
  if((sqlite3_int64)table->count * table->page_sz <= max_copy_bytes) {
    void *pages = mmap(NULL, (size_t)table->count * table->page_sz, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if(pages != MAP_FAILED) table->pages = (unsigned char *)pages;
  }
  if(table->pages == NULL) table->digests = (unsigned char *)malloc((size_t)table->count * SQLCIPHER_AHEAD_DIGEST_SZ + 1);
  table->verified = (unsigned char *)calloc((size_t)table->count + 1, 1);
  if(table->count < 2 || table->md == NULL || (table->digests == NULL && table->pages == NULL) || table->verified == NULL) {
    sqlcipher_ahead_free(table);
    return SQLITE_ERROR;
  }
  for(i = 0; i < threads; i++) {
    if(pthread_create(&workers[started], NULL, sqlcipher_ahead_work, table) == 0) started++;
  }
  for(i = 0; i < started; i++) pthread_join(workers[i], NULL);
  if(started == 0) {
    sqlcipher_ahead_free(table);
    return SQLITE_ERROR;
  }
  close(table->fd);
  table->fd = -1;
  sqlcipher_ahead_current = table;
  return SQLITE_OK;
}

/* Removes the calling thread's table, if any. */
void sqlcipher_forget_pages_verified_ahead(void) {
  sqlcipher_ahead_table *table = sqlcipher_ahead_current;
  sqlcipher_ahead_current = NULL;
  sqlcipher_ahead_free(table);
}
#else
static int sqlcipher_page_verified_ahead(codec_ctx *ctx, cipher_ctx *c_ctx, Pgno pgno, const unsigned char *in, int page_sz) {
  return 0;
}
int sqlcipher_verify_pages_ahead(sqlite3 *db, int threads, sqlite3_int64 max_copy_bytes) { return SQLITE_ERROR; }
void sqlcipher_forget_pages_verified_ahead(void) {}
#endif

