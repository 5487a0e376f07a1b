// A refusal of the REST APIs: the status and the body {"code", "message"},
// with a Retry-After when the refusal says when to come back.
export class RestError extends Error {
  constructor(status, code, message) {
    super(message ?? code);
    this.status = status;
    this.code = code;
  }
}
