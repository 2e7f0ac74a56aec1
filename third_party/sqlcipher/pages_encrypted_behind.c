/* Inserted into the SQLCipher amalgamation before sqlcipher_page_cipher (see CMakeLists.txt).
**
** Pages encrypted behind: a copy that writes a whole encrypted file (an export into an attached database)
** encrypts every page it writes, one after another on the writing thread. While a table is installed for the
** file of one attached schema, the rollback pager's writes of that file's pages (all but page 1, whose bytes the
** pager reads back at once) are copied in plaintext into a bounded queue, and worker threads, each with provider
** contexts of its own, encrypt each page by sqlcipher_page_cipher with the file's write key and write it at its
** offset. The file's I/O methods are wrapped meanwhile: a read or write of bytes whose page is still queued
** waits for that page, and every other call that reads, resizes, syncs, locks, unlocks or closes the file first
** waits until the queue is empty; a commit waits for it as soon as its pages are handed over. A worker's first
** failure is the answer of every later call that waits or queues, so the transaction fails as a failed write
** would have failed it. Page 1 and any page of another pager, thread or connection are written as before. */
#ifdef SQLCIPHER_CRYPTO_OPENSSL
#include <openssl/evp.h>
#endif
#if defined(SQLCIPHER_CRYPTO_OPENSSL) && defined(OPENSSL_VERSION_NUMBER) && OPENSSL_VERSION_NUMBER >= 0x30000000L
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#define SQLCIPHER_BEHIND_SLOTS 1024        /* pages queued at the most */
#define SQLCIPHER_BEHIND_MAX_THREADS 16
#define SQLCIPHER_BEHIND_MARKS 8192        /* pages queued or being written, counted by page number modulo this */

enum { SQLCIPHER_BEHIND_FREE = 0, SQLCIPHER_BEHIND_QUEUED, SQLCIPHER_BEHIND_WORKING };

typedef struct {
  sqlite3_io_methods methods;          /* first: the file's methods point here while installed */
  const sqlite3_io_methods *original;  /* the file's own methods */
  sqlite3_file *file;                  /* NULL once the file has closed */
  Pager *pager;
  codec_ctx *ctx;
  int page_sz;
  int fd;
  unsigned char *plain;                /* the slots' pages, SQLCIPHER_BEHIND_SLOTS * page_sz */
  Pgno pgno[SQLCIPHER_BEHIND_SLOTS];
  unsigned char state[SQLCIPHER_BEHIND_SLOTS];
  unsigned short marks[SQLCIPHER_BEHIND_MARKS]; /* so that a page not queued is told without a look at every slot */
  unsigned int queued;                 /* slots handed out so far; the next one is queued % SLOTS */
  unsigned int taken;                  /* slots taken by the workers so far */
  unsigned int pending;                /* slots queued or working */
  int error;                           /* the first worker's failure, or SQLITE_OK */
  int stopping;
  pthread_mutex_t mutex;
  pthread_cond_t work;                 /* a slot was queued, or the workers stop */
  pthread_cond_t done;                 /* a slot was freed */
  pthread_t workers[SQLCIPHER_BEHIND_MAX_THREADS];
  int started;
} sqlcipher_behind_table;

static __thread sqlcipher_behind_table *sqlcipher_behind_current = NULL;

static int sqlcipher_behind_write_all(int fd, const unsigned char *data, int size, off_t offset) {
  while(size > 0) {
    ssize_t wrote = pwrite(fd, data, size, offset);
    if(wrote < 0 && errno == EINTR) continue;
    if(wrote < 0) return (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    if(wrote == 0) return SQLITE_IOERR_WRITE;
    data += wrote;
    size -= (int)wrote;
    offset += wrote;
  }
  return SQLITE_OK;
}

static void *sqlcipher_behind_work(void *arg) {
  sqlcipher_behind_table *table = (sqlcipher_behind_table *)arg;
  const int page_sz = table->page_sz;
  codec_ctx own = *table->ctx; /* the file's codec context with provider contexts of this thread's own */
  unsigned char *out = (unsigned char *)malloc(page_sz);
  int rc = SQLITE_OK;
  int ready;
  own.provider_ctx = NULL;
  ready = out != NULL && own.provider->ctx_init(&own.provider_ctx) == SQLITE_OK;
  pthread_mutex_lock(&table->mutex);
  /* A worker that cannot encrypt still frees the slots it takes, so that nothing waits for it forever: the
  ** failure is the answer of the waits, and the copy is not used. */
  if(!ready && table->error == SQLITE_OK) table->error = SQLITE_NOMEM;
  for(;;) {
    unsigned int slot;
    Pgno pgno;
    while(!table->stopping && table->taken == table->queued) pthread_cond_wait(&table->work, &table->mutex);
    if(table->taken == table->queued) break;
    slot = table->taken++ % SQLCIPHER_BEHIND_SLOTS;
    table->state[slot] = SQLCIPHER_BEHIND_WORKING;
    pgno = table->pgno[slot];
    pthread_mutex_unlock(&table->mutex);
    rc = SQLITE_OK;
    if(__atomic_load_n(&table->error, __ATOMIC_RELAXED) == SQLITE_OK) {
      rc = sqlcipher_page_cipher(&own, CIPHER_WRITE_CTX, pgno, CIPHER_ENCRYPT, page_sz,
                                 table->plain + (size_t)slot * page_sz, out);
      if(rc == SQLITE_OK) rc = sqlcipher_behind_write_all(table->fd, out, page_sz, (off_t)(pgno - 1) * page_sz);
    }
    pthread_mutex_lock(&table->mutex);
    if(rc != SQLITE_OK && table->error == SQLITE_OK) table->error = rc;
    table->state[slot] = SQLCIPHER_BEHIND_FREE;
    table->marks[pgno % SQLCIPHER_BEHIND_MARKS]--;
    table->pending--;
    pthread_cond_broadcast(&table->done);
  }
  pthread_mutex_unlock(&table->mutex);
  if(out != NULL) sqlcipher_memset(out, 0, page_sz);
  free(out);
  if(own.provider_ctx != NULL) own.provider->ctx_free(&own.provider_ctx);
  return NULL;
}

/* Whether a page of [offset, offset+amount) may be queued or being written, by the marks. */
static int sqlcipher_behind_marked(sqlcipher_behind_table *table, sqlite3_int64 offset, sqlite3_int64 amount) {
  const sqlite3_int64 first = offset / table->page_sz + 1, last = (offset + amount - 1) / table->page_sz + 1;
  sqlite3_int64 pgno;
  if(amount <= 0) return 0;
  if(last - first >= 16) return 1;
  for(pgno = first; pgno <= last; pgno++) {
    if(table->marks[pgno % SQLCIPHER_BEHIND_MARKS] != 0) return 1;
  }
  return 0;
}

/* Waits until no page of [offset, offset+amount) is queued or being written; amount < 0 waits for all.
** Answers the first worker's failure, or SQLITE_OK. */
static int sqlcipher_behind_wait(sqlcipher_behind_table *table, sqlite3_int64 offset, sqlite3_int64 amount) {
  int rc;
  pthread_mutex_lock(&table->mutex);
  for(;;) {
    int busy = 0, i;
    if(table->pending == 0) break;
    if(amount < 0) {
      busy = 1;
    } else if(sqlcipher_behind_marked(table, offset, amount)) {
      for(i = 0; i < SQLCIPHER_BEHIND_SLOTS && !busy; i++) {
        const sqlite3_int64 start = (sqlite3_int64)(table->pgno[i] - 1) * table->page_sz;
        busy = table->state[i] != SQLCIPHER_BEHIND_FREE && start < offset + amount && offset < start + table->page_sz;
      }
    }
    if(!busy) break;
    pthread_cond_wait(&table->done, &table->mutex);
  }
  rc = table->error;
  pthread_mutex_unlock(&table->mutex);
  return rc;
}

static sqlcipher_behind_table *sqlcipher_behind_of(sqlite3_file *file) {
  return (sqlcipher_behind_table *)file->pMethods;
}

/* Stops the workers once the queue is empty. The codec context (its keys and provider) goes with the file, and
** the last codec context closed takes the cipher's mutexes with it: no worker outlives the file. */
static void sqlcipher_behind_stop(sqlcipher_behind_table *table) {
  int i;
  pthread_mutex_lock(&table->mutex);
  table->stopping = 1;
  pthread_cond_broadcast(&table->work);
  pthread_mutex_unlock(&table->mutex);
  for(i = 0; i < table->started; i++) pthread_join(table->workers[i], NULL);
  table->started = 0;
}

static int sqlcipher_behind_xClose(sqlite3_file *file) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  (void)sqlcipher_behind_wait(table, 0, -1);
  sqlcipher_behind_stop(table);
  file->pMethods = table->original;
  table->file = NULL;
  return table->original->xClose(file);
}
static int sqlcipher_behind_xRead(sqlite3_file *file, void *buf, int amount, sqlite3_int64 offset) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, offset, amount);
  return rc != SQLITE_OK ? rc : table->original->xRead(file, buf, amount, offset);
}
static int sqlcipher_behind_xWrite(sqlite3_file *file, const void *buf, int amount, sqlite3_int64 offset) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, offset, amount);
  return rc != SQLITE_OK ? rc : table->original->xWrite(file, buf, amount, offset);
}
static int sqlcipher_behind_xTruncate(sqlite3_file *file, sqlite3_int64 size) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xTruncate(file, size);
}
static int sqlcipher_behind_xSync(sqlite3_file *file, int flags) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xSync(file, flags);
}
static int sqlcipher_behind_xFileSize(sqlite3_file *file, sqlite3_int64 *size) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xFileSize(file, size);
}
static int sqlcipher_behind_xLock(sqlite3_file *file, int lock) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xLock(file, lock);
}
static int sqlcipher_behind_xUnlock(sqlite3_file *file, int lock) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  (void)sqlcipher_behind_wait(table, 0, -1); /* another connection may read once it is unlocked */
  return table->original->xUnlock(file, lock);
}
static int sqlcipher_behind_xCheckReservedLock(sqlite3_file *file, int *out) {
  return sqlcipher_behind_of(file)->original->xCheckReservedLock(file, out);
}
static int sqlcipher_behind_xFileControl(sqlite3_file *file, int op, void *arg) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc;
  /* Only a hint, which could grow the file under the workers' writes: it is left out while they write. */
  if(op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
  rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xFileControl(file, op, arg);
}
static int sqlcipher_behind_xSectorSize(sqlite3_file *file) {
  return sqlcipher_behind_of(file)->original->xSectorSize(file);
}
static int sqlcipher_behind_xDeviceCharacteristics(sqlite3_file *file) {
  return sqlcipher_behind_of(file)->original->xDeviceCharacteristics(file);
}
static int sqlcipher_behind_xShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xShmMap(file, region, size, extend, out);
}
static int sqlcipher_behind_xShmLock(sqlite3_file *file, int offset, int n, int flags) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  return rc != SQLITE_OK ? rc : table->original->xShmLock(file, offset, n, flags);
}
static void sqlcipher_behind_xShmBarrier(sqlite3_file *file) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  (void)sqlcipher_behind_wait(table, 0, -1);
  table->original->xShmBarrier(file);
}
static int sqlcipher_behind_xShmUnmap(sqlite3_file *file, int delete_flag) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  (void)sqlcipher_behind_wait(table, 0, -1);
  return table->original->xShmUnmap(file, delete_flag);
}
static int sqlcipher_behind_xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out) {
  sqlcipher_behind_table *table = sqlcipher_behind_of(file);
  int rc = sqlcipher_behind_wait(table, 0, -1);
  if(rc != SQLITE_OK) {
    *out = 0;
    return rc;
  }
  return table->original->xFetch(file, offset, amount, out);
}
static int sqlcipher_behind_xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page) {
  return sqlcipher_behind_of(file)->original->xUnfetch(file, offset, page);
}

/* Takes page pgno's plaintext for a worker to encrypt and write, when the file's writes go behind; answers 0
** when the page is to be written as before. *rc is the first worker's failure, if any. */
int sqlcipher_pages_behind_take(sqlite3_file *file, void *codec, void *data, Pgno pgno, int page_sz, i64 offset,
                                int *rc) {
  sqlcipher_behind_table *table;
  unsigned int slot;
  int i;
  if(pgno < 2 || file->pMethods == NULL || file->pMethods->xRead != sqlcipher_behind_xRead) return 0;
  table = sqlcipher_behind_of(file);
  if(table != sqlcipher_behind_current || table->ctx != codec || table->page_sz != page_sz ||
     offset != (i64)(pgno - 1) * page_sz) {
    return 0;
  }
  pthread_mutex_lock(&table->mutex);
  for(;;) {
    int working = 0;
    if(table->error != SQLITE_OK) break;
    /* A newer image of a page still queued replaces it; one being written is waited for, so that the
    ** file ends with the newer. */
    i = SQLCIPHER_BEHIND_SLOTS;
    if(table->marks[pgno % SQLCIPHER_BEHIND_MARKS] != 0) {
      for(i = 0; i < SQLCIPHER_BEHIND_SLOTS; i++) {
        if(table->state[i] != SQLCIPHER_BEHIND_FREE && table->pgno[i] == pgno) break;
      }
    }
    if(i < SQLCIPHER_BEHIND_SLOTS && table->state[i] == SQLCIPHER_BEHIND_QUEUED) {
      memcpy(table->plain + (size_t)i * page_sz, data, page_sz);
      break;
    }
    working = i < SQLCIPHER_BEHIND_SLOTS;
    slot = table->queued % SQLCIPHER_BEHIND_SLOTS;
    if(!working && table->state[slot] == SQLCIPHER_BEHIND_FREE) {
      memcpy(table->plain + (size_t)slot * page_sz, data, page_sz);
      table->pgno[slot] = pgno;
      table->state[slot] = SQLCIPHER_BEHIND_QUEUED;
      table->marks[pgno % SQLCIPHER_BEHIND_MARKS]++;
      table->queued++;
      table->pending++;
      pthread_cond_signal(&table->work);
      break;
    }
    pthread_cond_wait(&table->done, &table->mutex);
  }
  *rc = table->error;
  pthread_mutex_unlock(&table->mutex);
  return 1;
}

/* Waits until every page taken for the file is written; answers the first worker's failure, or SQLITE_OK. */
int sqlcipher_pages_behind_drain(sqlite3_file *file) {
  if(file->pMethods == NULL || file->pMethods->xRead != sqlcipher_behind_xRead) return SQLITE_OK;
  return sqlcipher_behind_wait(sqlcipher_behind_of(file), 0, -1);
}

static void sqlcipher_behind_free(sqlcipher_behind_table *table) {
  sqlcipher_behind_stop(table);
  if(table->file != NULL) table->file->pMethods = table->original;
  if(table->plain != NULL) {
    sqlcipher_memset(table->plain, 0, (size_t)SQLCIPHER_BEHIND_SLOTS * table->page_sz);
    munmap(table->plain, (size_t)SQLCIPHER_BEHIND_SLOTS * table->page_sz);
  }
  pthread_cond_destroy(&table->work);
  pthread_cond_destroy(&table->done);
  pthread_mutex_destroy(&table->mutex);
  free(table);
}

/* Installs the table for the file of the attached schema on the calling thread, which then writes it (an
** export) on the same connection, with `threads` workers. The schema's file must be an encrypted rollback-
** journal file of the unix VFS, opened and keyed. Answers SQLITE_OK when installed; any failure installs
** nothing and the writes go as before. */
int sqlcipher_encrypt_pages_behind(sqlite3 *db, const char *schema, int threads) {
  sqlcipher_behind_table *table;
  sqlite3_file *file = NULL;
  Pager *pager;
  codec_ctx *ctx;
  int index, i;
  if(db == NULL || schema == NULL || sqlcipher_behind_current != NULL || threads < 1) return SQLITE_MISUSE;
  if(threads > SQLCIPHER_BEHIND_MAX_THREADS) threads = SQLCIPHER_BEHIND_MAX_THREADS;
  index = sqlite3FindDbName(db, schema);
  if(index < 0 || db->aDb[index].pBt == NULL) return SQLITE_ERROR;
  pager = sqlite3BtreePager(db->aDb[index].pBt);
  file = sqlite3PagerFile(pager);
  ctx = (codec_ctx *)sqlcipherPagerGetCodec(pager);
  if(file == NULL || file->pMethods != &posixIoMethods || pager->tempFile || pagerUseWal(pager) || ctx == NULL ||
     ctx->read_ctx == NULL || ctx->write_ctx == NULL || ctx->page_sz <= 0 || ctx->page_sz != pager->pageSize) {
    return SQLITE_ERROR;
  }
  if(sqlcipher_codec_key_derive(ctx) != SQLITE_OK || ctx->write_ctx->key == NULL) return SQLITE_ERROR;
  table = (sqlcipher_behind_table *)calloc(1, sizeof(sqlcipher_behind_table));
  if(table == NULL) return SQLITE_NOMEM;
  pthread_mutex_init(&table->mutex, NULL);
  pthread_cond_init(&table->work, NULL);
  pthread_cond_init(&table->done, NULL);
  table->ctx = ctx;
  table->pager = pager;
  table->page_sz = ctx->page_sz;
  table->fd = ((unixFile *)file)->h;
  table->plain = (unsigned char *)mmap(NULL, (size_t)SQLCIPHER_BEHIND_SLOTS * table->page_sz, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if(table->plain == MAP_FAILED) {
    table->plain = NULL;
    sqlcipher_behind_free(table);
    return SQLITE_NOMEM;
  }
  /* The engine's memory is kept out of swap; so are the plaintext pages waiting here, where the system allows. */
  (void)mlock(table->plain, (size_t)SQLCIPHER_BEHIND_SLOTS * table->page_sz);
  table->original = file->pMethods;
  table->methods = *file->pMethods;
  table->methods.xClose = sqlcipher_behind_xClose;
  table->methods.xRead = sqlcipher_behind_xRead;
  table->methods.xWrite = sqlcipher_behind_xWrite;
  table->methods.xTruncate = sqlcipher_behind_xTruncate;
  table->methods.xSync = sqlcipher_behind_xSync;
  table->methods.xFileSize = sqlcipher_behind_xFileSize;
  table->methods.xLock = sqlcipher_behind_xLock;
  table->methods.xUnlock = sqlcipher_behind_xUnlock;
  table->methods.xCheckReservedLock = sqlcipher_behind_xCheckReservedLock;
  table->methods.xFileControl = sqlcipher_behind_xFileControl;
  table->methods.xSectorSize = sqlcipher_behind_xSectorSize;
  table->methods.xDeviceCharacteristics = sqlcipher_behind_xDeviceCharacteristics;
  if(table->methods.iVersion >= 2) {
    table->methods.xShmMap = sqlcipher_behind_xShmMap;
    table->methods.xShmLock = sqlcipher_behind_xShmLock;
    table->methods.xShmBarrier = sqlcipher_behind_xShmBarrier;
    table->methods.xShmUnmap = sqlcipher_behind_xShmUnmap;
  }
  if(table->methods.iVersion >= 3) {
    table->methods.xFetch = sqlcipher_behind_xFetch;
    table->methods.xUnfetch = sqlcipher_behind_xUnfetch;
  }
  for(i = 0; i < threads; i++) {
    if(pthread_create(&table->workers[table->started], NULL, sqlcipher_behind_work, table) == 0) table->started++;
  }
  if(table->started == 0) {
    sqlcipher_behind_free(table);
    return SQLITE_ERROR;
  }
  table->file = file;
  file->pMethods = &table->methods;
  sqlcipher_behind_current = table;
  return SQLITE_OK;
}

/* Waits for the calling thread's table, if any, and removes it: the file, if still open, has its own methods
** again. Answers the first worker's failure, or SQLITE_OK. */
int sqlcipher_forget_pages_encrypted_behind(void) {
  sqlcipher_behind_table *table = sqlcipher_behind_current;
  int rc;
  if(table == NULL) return SQLITE_OK;
  sqlcipher_behind_current = NULL;
  rc = sqlcipher_behind_wait(table, 0, -1);
  sqlcipher_behind_free(table);
  return rc;
}
#else
int sqlcipher_pages_behind_take(sqlite3_file *file, void *codec, void *data, Pgno pgno, int page_sz, i64 offset,
                                int *rc) {
  return 0;
}
int sqlcipher_pages_behind_drain(sqlite3_file *file) { return SQLITE_OK; }
int sqlcipher_encrypt_pages_behind(sqlite3 *db, const char *schema, int threads) { return SQLITE_ERROR; }
int sqlcipher_forget_pages_encrypted_behind(void) { return SQLITE_OK; }
#endif
