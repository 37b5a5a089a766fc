// A small checker for JSON request bodies. A schema is a function
// (value, path) that throws an Invalid naming the path of the first fault.
// Optional members may be left out but not sent as null: the client's
// encoders leave absent members out, so a null shows an encoding fault.

export class Invalid extends Error {}

function fail(path, message) {
  throw new Invalid(`${path}: ${message}`);
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value === 'number' ? `the number ${value}` : `a ${typeof value}`;
}

const OPTIONAL = Symbol('optional');

export const string = () => (value, path) => {
  if (typeof value !== 'string') fail(path, `expected a string, got ${describe(value)}`);
};

export const bool = () => (value, path) => {
  if (typeof value !== 'boolean') fail(path, `expected true or false, got ${describe(value)}`);
};

export const int = () => (value, path) => {
  if (!Number.isSafeInteger(value)) fail(path, `expected an integer, got ${describe(value)}`);
};

export const number = () => (value, path) => {
  if (typeof value !== 'number' || !Number.isFinite(value)) fail(path, `expected a number, got ${describe(value)}`);
};

export const oneOf = (...values) => (value, path) => {
  if (!values.includes(value)) fail(path, `expected one of ${values.map((v) => JSON.stringify(v)).join(', ')}, got ${JSON.stringify(value)}`);
};

export const literal = (expected) => oneOf(expected);

export const pattern = (regex, what) => (value, path) => {
  string()(value, path);
  if (!regex.test(value)) fail(path, `expected ${what}, got ${JSON.stringify(value)}`);
};

// Any JSON value.
export const any = () => () => {};

export const arrayOf = (item) => (value, path) => {
  if (!Array.isArray(value)) fail(path, `expected an array, got ${describe(value)}`);
  value.forEach((element, i) => item(element, `${path}[${i}]`));
};

export const mapOf = (item) => (value, path) => {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) fail(path, `expected an object, got ${describe(value)}`);
  for (const [key, member] of Object.entries(value)) item(member, `${path}.${key}`);
};

export const optional = (schema) => Object.assign((value, path) => schema(value, path), { [OPTIONAL]: true });

// Present, but may be null (a member the client always writes).
export const nullable = (schema) => (value, path) => {
  if (value !== null) schema(value, path);
};

export const record = (fields) => (value, path) => {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) fail(path, `expected an object, got ${describe(value)}`);
  for (const [name, schema] of Object.entries(fields)) {
    const where = `${path}.${name}`;
    if (!(name in value)) {
      if (!schema[OPTIONAL]) fail(where, 'missing');
      continue;
    }
    if (value[name] === null && schema[OPTIONAL]) fail(where, 'is null: an absent member is left out');
    schema(value[name], where);
  }
};

export function check(value, schema, path = 'body') {
  schema(value, path);
  return value;
}
